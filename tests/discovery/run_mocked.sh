#!/bin/sh
# Runs a test program with the umockdev preload in front of it. The preload
# then comes before a sanitizer's runtime, which the runtime would refuse;
# it is told not to mind, keeping every other option it was given.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" exec umockdev-wrapper "$@"
