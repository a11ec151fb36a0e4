#!/bin/sh
# Runs a command with its standard output and error on a terminal (a pty that
# script(1) makes); what it wrote there comes out on standard output. The
# words are joined with spaces, so none of them may hold one.
exec script -qefc "$*" /dev/null
