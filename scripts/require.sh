# Installs the Debian packages the build needs when run as root, or says in
# one line what is missing. Sourced by the README's commands.
QUIPWALL_PACKAGES=(cmake ninja-build g++ pkg-config libncurses-dev libgtest-dev libgmock-dev
                   libbenchmark-dev groff-base man-db tmux picocom socat telnet python3
                   clang-format clang-tidy dpkg-dev file faketime)

require_packages() {
  local extra=("$@") missing=() package
  for package in "${QUIPWALL_PACKAGES[@]}" "${extra[@]}"; do
    dpkg-query -W -f='${Status}' "${package}" 2>/dev/null | grep -q "install ok installed" \
      || missing+=("${package}")
  done
  [[ ${#missing[@]} -eq 0 ]] && return 0
  if [[ ${EUID} -eq 0 ]]; then
    echo "Installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq && apt-get install -y -qq "${missing[@]}" >/dev/null
  else
    echo "Missing Debian packages: ${missing[*]} (run as root, or: sudo apt-get install ${missing[*]})" >&2
    exit 1
  fi
}
