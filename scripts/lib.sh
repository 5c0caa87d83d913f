# shellcheck shell=bash
# Shared helpers for the scripts in this folder; sourced, never run.
# Sourcing it moves to the repository root, so every script works from any directory.

CORVANE_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)"
cd "$CORVANE_ROOT" || exit

say() { printf '==> %s\n' "$*" >&2; }

die() {
  printf 'error: %s\n' "$*" >&2
  exit 1
}

# random_text LENGTH ALPHABET: LENGTH characters drawn uniformly from ALPHABET using /dev/urandom.
# Bytes at or above the largest multiple of the alphabet size are skipped so no character is favoured.
random_text() {
  local length=$1 alphabet=$2 out="" byte
  local size=${#alphabet}
  local limit=$((256 - 256 % size))
  while ((${#out} < length)); do
    for byte in $(od -An -N256 -tu1 /dev/urandom); do
      ((byte < limit)) || continue
      out+=${alphabet:byte % size:1}
      ((${#out} < length)) || break
    done
  done
  printf '%s' "$out"
}

# A CONFIG.INI ChaveCifra: 94 characters, upper-case letters and digits with one space inside.
cipher_key() {
  local body space_at
  body=$(random_text 93 'ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789')
  space_at=$((1 + 10#$(random_text 2 '0123456789') % 92))
  printf '%s %s' "${body:0:space_at}" "${body:space_at}"
}

random_password() { random_text "${1:-32}" 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789'; }

# with_lock NAME COMMAND...: runs COMMAND while holding var/locks/NAME, so concurrent runs of the
# same step (two shells calling scripts/test at once) wait for each other instead of colliding.
with_lock() {
  local name=$1
  shift
  mkdir -p "$CORVANE_ROOT/var/locks"
  (
    flock 9
    "$@"
  ) 9>"$CORVANE_ROOT/var/locks/$name"
}
