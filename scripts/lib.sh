# shellcheck shell=sh
# Shared by .ci/run and the scripts in this folder; sourced, never run.
# POSIX sh, so that the sh and the bash scripts can both use it.

# The name that step lines start with: the sourcing script's own, unless it
# sets step_name first.
: "${step_name:=${0##*/}}"

# step COMMAND...: runs the command, then prints how many seconds it took;
# returns its status.
step() {
  step_start=$(date +%s)
  step_status=0
  echo "+ $*"
  "$@" || step_status=$?
  echo "$step_name: $(($(date +%s) - step_start)) s for: $*"
  return $step_status
}

# install_missing PACKAGE...: installs those of the Debian packages that are
# not installed yet, with sudo when not run as root. apt-get's own output goes
# to the error output, so that a script's standard output stays its own. Runs
# apt-get update first, and also when nothing is missing if need_update=true.
install_missing() {
  missing=""
  for package in "$@"; do
    case " $missing " in *" $package "*) continue ;; esac
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      missing="$missing $package"
  done
  [ -n "$missing" ] || [ "${need_update:-false}" = true ] || return 0
  as_root apt-get update >&2
  [ -n "$missing" ] || return 0
  # shellcheck disable=SC2086  # one word per package
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing >&2
}

# as_root COMMAND...: runs the command as root, through sudo unless root already.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}
