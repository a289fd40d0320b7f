#!/usr/bin/env bash
# Writes the seed corpora of the answer targets (fuzz/corpus/<target>/) from
# real answers of the sandbox: every resource the plug-in reads, its error
# bodies (also through the sandbox's fault rules) and the token services.
#   fuzz/capture_corpus.sh <offerwright-sandbox binary>
# Seed format (see fuzz/canned_answers.h): the operation's name on the first
# line, then answers "<status><body>" separated by the byte 0x1E.
set -euo pipefail

sandbox="${1:?usage: capture_corpus.sh <offerwright-sandbox binary>}"
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/fuzz/corpus"
work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Starts a sandbox with the given options; sets $port and $home.
start() {
  local name="$1"
  shift
  home="$work/$name"
  mkdir -p "$home"
  "$sandbox" --home "$home" "$@" >"$work/$name.out" 2>&1 &
  pids+=("$!")
  for _ in $(seq 100); do
    grep -q 'sandbox ready on port' "$work/$name.out" 2>/dev/null && break
    sleep 0.05
  done
  port="$(sed -n 's/^sandbox ready on port \([0-9]*\)$/\1/p' "$work/$name.out")"
  [ -n "$port" ] || { cat "$work/$name.out" >&2; exit 1; }
}

token() {  # token <file> <key>
  sed -n "s/^ *\"$2\": \"\\(.*\\)\",\\{0,1\\}\$/\\1/p" "$1" | head -n 1
}

# answer METHOD PATH AUTH [BODY [CONTENT-TYPE]]: "<status><body>" of one exchange.
answer() {
  local method="$1" path="$2" auth="$3" body="${4:-}" type="${5:-application/json}"
  local args=(-s -o "$work/body" -w '%{http_code}' -X "$method" -H "Authorization: $auth"
    -H "Accept: application/json")
  [ -n "$body" ] && args+=(-H "Content-Type: $type" --data-binary "$body")
  local status
  status="$(curl "${args[@]}" "http://127.0.0.1:$port$path")"
  printf '%s' "$status"
  cat "$work/body"
}

# seed TARGET FILE OPERATION ANSWER...: writes one seed file.
seed() {
  local target="$1" file="$2" operation="$3"
  shift 3
  mkdir -p "$out/$target"
  {
    printf '%s\n' "$operation"
    local first=1
    for part in "$@"; do
      [ "$first" = 1 ] || printf '\x1e'
      first=0
      printf '%s' "$part"
    done
  } >"$out/$target/$file"
}

# The answers of a paged list: the first page and every page its links name.
# pages PATH-PREFIX FIRST-PATH AUTH KEY
pages() {
  local prefix="$1" path="$2" auth="$3" key="$4" parts=() page next count=0
  while [ -n "$path" ] && [ "$count" -lt 20 ]; do
    count=$((count + 1))
    page="$(answer GET "$path" "$auth")"
    parts+=("$page")
    next="$(printf '%s' "$page" | grep -o "\"$key\":\"[^\"]*\"" | head -n 1 | sed "s/^\"$key\":\"//; s/\"\$//; s/\\\\u0026/\\&/g" || true)"
    path=""
    [ -n "$next" ] && path="$prefix$next"
  done
  printf '%s\x1f' "${parts[@]}"
}

rm -rf "$out/console_answers_fuzz" "$out/catalog_answers_fuzz" "$out/token_answers_fuzz"

start plain --offerings 7 --page-size 3
uaa="$(token "$home/.cirrova/.cf/config.json" AccessToken)"
uaa_refresh="$(token "$home/.cirrova/.cf/config.json" RefreshToken)"
iam="$(token "$home/.cirrova/config.json" IAMToken)"
iam_refresh="$(token "$home/.cirrova/config.json" IAMRefreshToken)"
c=console_answers_fuzz
bss=/crv/provisioning/catalog/v2/serviceBrokers
broker='{"name":"seed-broker","broker_url":"https://seed.example.com","auth_username":"u","auth_password":"p","visibilities":[{"organization_name":"sandbox-org"}]}'

seed $c bss-info bss-info "$(answer GET /info "$uaa")"
seed $c bss-broker-show bss-broker-show "$(answer GET $bss/sandbox-cf-broker "$uaa")"
seed $c bss-broker-show-client bss-broker-show "$(answer GET $bss/sandbox-rc-broker "$uaa")"
seed $c bss-broker-show-missing bss-broker-show "$(answer GET $bss/missing "$uaa")"
seed $c bss-broker-create bss-broker-create "$(answer POST "$bss?noBSSProxy=true" "$uaa" "$broker")"
seed $c bss-broker-create-duplicate bss-broker-create "$(answer POST $bss "$uaa" "$broker")"
seed $c bss-broker-update bss-broker-update \
  "$(answer PUT "$bss/seed-broker?syndication=false" "$uaa" "$broker")"
seed $c bss-broker-delete bss-broker-delete \
  "$(answer DELETE $bss/seed-broker "$uaa" '{"name":"seed-broker"}')"
seed $c console-broker-show console-broker-show \
  "$(answer GET /rest/services/getServiceBrokerInfo/sandbox-cf-broker "$uaa")"
seed $c console-broker-show-missing console-broker-show \
  "$(answer GET /rest/services/getServiceBrokerInfo/missing "$uaa")"
seed $c console-broker-create console-broker-create \
  "$(answer POST /rest/services/newServiceBroker "$uaa" "${broker/https/http}")"
seed $c console-broker-update console-broker-update \
  "$(answer PUT "/rest/services/updateServiceBroker?allowRename=true" "$uaa" \
    '{"name":"seed-broker-2","originalName":"seed-broker","broker_url":"http://seed.example.com","auth_username":"u","auth_password":"p","visibilities":[{"organization_name":"o"}]}')"
seed $c console-broker-delete-missing console-broker-delete \
  "$(answer PUT /rest/services/deleteServiceBroker "$uaa" '{"name":"missing"}')"
IFS=$'\x1f' read -r -d '' -a list < <(pages /rest "/rest/v2/services?inline-relations-depth=1" "$uaa" next_url) || true
seed $c offerings-list offerings-list "${list[@]}"
seed $c offering-show offering-show \
  "$(answer GET "/rest/v2/services?inline-relations-depth=1&q=label%3Asandbox-offering-003" "$uaa")"
seed $c offering-show-none offering-show \
  "$(answer GET "/rest/v2/services?inline-relations-depth=1&q=label%3Anone" "$uaa")"
seed $c offering-delete-missing offering-delete \
  "$(answer DELETE /rest/services/deleteServiceOffering/missing "$uaa")"
seed $c templates-list templates-list "$(answer GET /rest/templates/registry "$uaa")"
seed $c template-register template-register \
  "$(answer PUT /rest/templates/seed-template "$uaa" '{"templateMetadataUrl":"https://seed.example.com/t.json"}')"
seed $c template-deregister-missing template-deregister \
  "$(answer DELETE /rest/templates/missing "$uaa")"

r=catalog_answers_fuzz
IFS=$'\x1f' read -r -d '' -a list < <(pages "" "/api/v1?include=%2A&q=kind%3Aservice" "$iam" next) || true
seed $r search search "${list[@]}"
seed $r search-tree search-tree "${list[@]}"
seed $r drill-down drill-down "$(answer GET "/api/v1/split-storage?depth=%2A&include=%2A" "$iam")"
seed $r get get "$(answer GET "/api/v1/cf-mailer?depth=0&include=%2A" "$iam")"
seed $r get-missing get "$(answer GET "/api/v1/missing?depth=0&include=%2A" "$iam")"
IFS=$'\x1f' read -r -d '' -a list < <(pages "" "/api/v1/virtual-server/%2A?include=%2A" "$iam" next) || true
seed $r children children "${list[@]}"
seed $r reload reload "$(answer POST /reload "$iam" '{"service_name":"mailer","service_id":"cf-mailer"}')"
seed $r reload-missing reload "$(answer POST /reload "$iam" '{"service_name":"none","service_id":"none"}')"
# The verification's road for one service: the search, the service's
# children, then each plan's deployments.
for service in legacy-mq split-storage hybrid-cache; do
  parts=("$(answer GET "/api/v1?include=%2A&q=id%3A$service" "$iam")"
    "$(answer GET "/api/v1/$service/%2A?include=%2A" "$iam")")
  for plan in $(answer GET "/api/v1/$service/%2A?include=%2A" "$iam" | grep -o '"id":"[^"]*"' |
    sed 's/"id":"//; s/"$//' | grep -v "^$service\$" | grep -o "^$service:[^:]*\$" | sort -u); do
    parts+=("$(answer GET "/api/v1/$plan/deployment?include=%2A" "$iam")")
  done
  seed $r "verify-$service" verify "${parts[@]}"
done

t=token_answers_fuzz
form=(application/x-www-form-urlencoded)
seed $t uaa-refresh uaa-refresh "$(answer POST /oauth/token "Basic $(printf 'cf:' | base64)" \
  "grant_type=refresh_token&refresh_token=$(printf '%s' "$uaa_refresh" | sed 's/+/%2B/g; s#/#%2F#g')&scope=" "${form[@]}")"
seed $t uaa-refresh-refused uaa-refresh "$(answer POST /oauth/token "Basic $(printf 'cf:' | base64)" \
  "grant_type=refresh_token&refresh_token=wrong&scope=" "${form[@]}")"
seed $t uaa-password-refused uaa-password "$(answer POST /oauth/token "Basic $(printf 'cf:' | base64)" \
  "grant_type=password&username=sandbox.user%40example.com&password=wrong&scope=" "${form[@]}")"
seed $t uaa-disconnect uaa-disconnect "$(answer POST /oauth/token/disconnect "$uaa")"
iam_basic="Basic $(printf 'cv:%s' "${SANDBOX_IAM_CLIENT_SECRET:-sandbox-secret}" | base64)"
seed $t iam-refresh iam-refresh "$(answer POST /identity/token "$iam_basic" \
  "grant_type=refresh_token&refresh_token=$(printf '%s' "$iam_refresh" | sed 's/+/%2B/g; s#/#%2F#g')&response_type=cloud_iam%2Cuaa&uaa_client_id=cf&uaa_client_secret=" "${form[@]}")"
seed $t iam-refresh-refused iam-refresh "$(answer POST /identity/token "$iam_basic" \
  "grant_type=refresh_token&refresh_token=wrong&response_type=cloud_iam%2Cuaa&uaa_client_id=cf&uaa_client_secret=" "${form[@]}")"
seed $t iam-apikey iam-apikey "$(answer POST /identity/token "$iam_basic" \
  "grant_type=urn%3Aorvane%3Aparams%3Aoauth%3Agrant-type%3Aapikey&apikey=${SANDBOX_API_KEY:-sandbox-apikey}&response_type=cloud_iam%2Cuaa&uaa_client_id=cf&uaa_client_secret=" "${form[@]}")"
seed $t iam-wrong-client iam-apikey "$(answer POST /identity/token "Basic $(printf 'cv:wrong' | base64)" \
  "grant_type=urn%3Aorvane%3Aparams%3Aoauth%3Agrant-type%3Aapikey&apikey=x" "${form[@]}")"

# The error bodies of every service, and answers that are not JSON, through
# the fault rules.
start faults --fault /rest/templates=status:500 --fault /crv=status:503 \
  --fault /api/v1=status:500 --fault /oauth=status:500 --fault /identity=status:503 \
  --fault /rest/v2=badjson --fault /reload=empty
seed $c templates-list-500 templates-list "$(answer GET /rest/templates/registry "x")"
seed $c bss-broker-show-503 bss-broker-show "$(answer GET $bss/x "x")"
seed $c offerings-list-badjson offerings-list "$(answer GET /rest/v2/services "x")"
seed $r search-500 search "$(answer GET /api/v1 "x")"
seed $r reload-empty reload "$(answer POST /reload "x" '{}')"
seed $t uaa-refresh-500 uaa-refresh "$(answer POST /oauth/token "x" "a=b" "${form[@]}")"
seed $t iam-refresh-503 iam-refresh "$(answer POST /identity/token "x" "a=b" "${form[@]}")"

for target in $c $r $t; do
  echo "$target: $(ls "$out/$target" | wc -l) seeds, $(du -sh "$out/$target" | cut -f1)"
done
