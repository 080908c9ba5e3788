# Read by cpack for each package it makes (CPACK_PROJECT_CONFIG_FILE).
# The file times and archive members of the packages take SOURCE_DATE_EPOCH
# from the environment; set it to the time the build was configured with (the
# last commit's, unless the environment gave one then), so that the packages
# of a commit are the same bytes whenever cpack runs.
set(ENV{SOURCE_DATE_EPOCH} "${CPACK_TAVO_SOURCE_DATE_EPOCH}")
