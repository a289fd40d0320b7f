# The tour of offerwright's commands against the sandbox platform, shared by
# the README's main job (scripts/demo shows it) and its test
# (tests/tour_test.sh checks it). Sourced by both; each defines `step`:
#   step STATUS 'KEY TEXT' [VAR=VALUE ...] -- ARGUMENTS...
# runs `offerwright ARGUMENTS...` with the variables set, and expects the exit
# status STATUS and KEY TEXT somewhere in its output. $PORT is the sandbox's;
# $TOUR_DIR a scratch directory.

tour() {
  # Where the console is: derived from the host's API endpoint until one is
  # saved; console-api tests an endpoint before saving it.
  step 0 "No console api endpoint set. Use 'cv catalog console-api'" -- console-api
  step 0 "Console API endpoint: http://console.localhost:$PORT" \
    -- console-api "http://console.localhost:$PORT"
  step 0 "Console API endpoint: http://console.localhost:$PORT" -- console-api

  # Service brokers (the sandbox's BSS service serves them).
  step 0 "sandbox-cf-broker" -- service-broker sandbox-cf-broker
  step 0 "Not defined" -- service-broker sandbox-rc-broker
  step 0 "Service broker 'tour-broker' was created." \
    -- service-broker-create '{"name":"tour-broker","broker_url":"https://broker.example.com","auth_username":"admin","auth_password":"s3cret","visibilities":[{"organization_name":"sandbox-org"}]}'
  printf '%s\n' '{"name":"tour-broker","broker_url":"https://broker2.example.com","auth_password":"s3cret","visibilities":[{"organization_name":"sandbox-org"}]}' >"$TOUR_DIR/broker.json"
  step 0 "was updated with the following warnings:" \
    -- service-broker-update tour-broker "$TOUR_DIR/broker.json" --no-syndication
  step 1 "Service broker's URL is required." -- service-broker-create '{"name":"no-url"}'
  step 0 "Service broker 'tour-broker' was deleted." -- service-broker-delete tour-broker -f
  step 0 "Service broker 'tour-broker' was not found." -- service-broker-delete tour-broker -f
  # The same lookup through the console, as on platforms without the BSS API.
  step 0 "sandbox-cf-broker" SERVICE_BROKER_ENDPOINT=ACE -- service-broker sandbox-cf-broker

  # Public service offerings.
  step 0 "sandbox-offering-001" -- service-offerings
  step 0 "Long Description" -- service-offerings -d
  step 0 "Label:" -- service-offering sandbox-offering-002
  step 0 "Service offering 'sandbox-offering-003' was deleted." \
    -- service-offering-delete sandbox-offering-003 -f
  step 1 "was not found." \
    -- service-offering sandbox-offering-003

  # The template registry.
  step 0 "sandbox-java-liberty" -- template-registry
  step 0 "Template 'tour-template' was registered." \
    -- template-register tour-template https://templates.example.com/tour/metadata.json
  step 0 "Deregistering template 'tour-template'..." -- template-deregister tour-template -f
  step 2 "Incorrect Usage." -- template-register only-one-argument

  # The resource catalog: verification of one service and of all, and a
  # reload of a Cloud Foundry service.
  step 0 "Verification passed for service consistent-db" \
    -- service-metadata-verify --service consistent-db
  step 0 "Service hybrid-cache is hybrid." -- service-metadata-verify --service hybrid-cache
  step 1 "Inconsistent 'rc_compatible' properties found" \
    -- service-metadata-verify --service legacy-mq
  step 1 "Error is detected. Check the messages above." -- service-metadata-verify
  step 0 "Update is successful" -- reload-from-cf cf-mailer
  step 1 "Invalid usage" -- reload-from-cf a b

  # The user's language, and a trace with the credentials masked.
  step 0 "Beschreibung" LANG=de_DE.UTF-8 -- service-offering sandbox-offering-002
  step 0 "Authorization: [PRIVATE DATA HIDDEN]" CIRROVA_TRACE=true \
    -- service-broker sandbox-cf-broker

  step 0 "No console api endpoint set." -- console-api --unset
}
