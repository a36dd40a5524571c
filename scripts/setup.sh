# Shared by ./run and ./check. The caller sets `root` to the top of the source tree.

# Installs the listed packages that are missing; with "test", also those that only the tests need.
install_packages() {
    local missing=() name use sudo=
    while read -r name use; do
        [[ -z $name || $name == \#* || (-n $use && $use != "${1:-}") ]] && continue
        [[ $(dpkg-query -W -f '${db:Status-Status}' "$name" 2>/dev/null) == installed ]] ||
            missing+=("$name")
    done <"$root/scripts/packages.txt"
    ((${#missing[@]})) || return 0
    ((EUID == 0)) || sudo=sudo
    echo "Installing ${missing[*]}" >&2
    $sudo apt-get update -qq
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        "${missing[@]}"
}

# Configures and builds a preset; further arguments go to the build.
build() {
    (cd "$root" && cmake --preset "$1" --log-level=WARNING >/dev/null && cmake --build --preset "$@")
}
