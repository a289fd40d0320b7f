# The tour of offerwright's commands against the sandbox platform, shared by
# the README's main job (scripts/demo shows it) and its test
# (tests/tour_test.sh checks it). Sourced by both; each defines `step`:
#   step STATUS 'KEY TEXT' [VAR=VALUE ...] -- ARGUMENTS...
# runs `offerwright ARGUMENTS...` with the variables set, and expects the exit
# status STATUS and KEY TEXT somewhere in its output. $PORT is the sandbox's.

tour() {
  # Where the console is: derived from the host's API endpoint until one is
  # saved; console-api tests an endpoint before saving it.
  step 0 "No console api endpoint set. Use 'cv catalog console-api'" -- console-api
  step 0 "Console API endpoint: http://console.localhost:$PORT" \
    -- console-api "http://console.localhost:$PORT"
  step 0 "Console API endpoint: http://console.localhost:$PORT" -- console-api
  step 2 "Incorrect Usage." -- console-api one two
  step 0 "No console api endpoint set." -- console-api --unset
}
