# Sourced by the scripts that configure and build in a build folder. lock_build_folder FOLDER
# holds the folder's lock for the rest of the calling script, so that two builds in one folder
# (scripts/run.sh and scripts/test.sh started together, say) take turns: two CMake runs in one
# folder at once break each other's cache and archives. The second says that it waits.
lock_build_folder() {
  mkdir -p "$1"
  exec 7>"$1/.build.lock"
  if ! flock -n 7; then
    echo "Waiting for another build in $1"
    flock 7
  fi
}
