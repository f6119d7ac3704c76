# Writes what is installed beside the tool, each printed by the tool just built so that it
# always describes that tool's own commands: the manual page and the three shells'
# completion scripts, under OUTPUT in the folders they are installed to below the prefix.
# Arguments: TOOL (the built quib-cli), OUTPUT (a folder of the build).
#   cmake -DTOOL=<quib-cli> -DOUTPUT=<folder> -P cmake/ToolPages.cmake
# The page is dated by SOURCE_DATE_EPOCH when the build sets it, else today.

# No user's settings reach the texts (they never should), and a sanitized build's leak
# check has nothing to say about a run this short.
set(ENV{QUIB_DEFAULTS_SUITE} "${OUTPUT}/pages-defaults.plist")
set(ENV{ASAN_OPTIONS} "detect_leaks=0")

function(tool_page file)
  get_filename_component(folder "${OUTPUT}/${file}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  execute_process(COMMAND "${TOOL}" ${ARGN}
                  OUTPUT_FILE "${OUTPUT}/${file}.part"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "`quib-cli ${ARGN}` failed (${status}); ${file} was not written")
  endif()
  # Taken only when the run succeeded, and only when it changed, so an unchanged page keeps
  # its time.
  file(COPY_FILE "${OUTPUT}/${file}.part" "${OUTPUT}/${file}" ONLY_IF_DIFFERENT)
  file(REMOVE "${OUTPUT}/${file}.part")
endfunction()

tool_page(man/man1/quib-cli.1 man)
tool_page(bash-completion/completions/quib-cli completion bash)
tool_page(zsh/site-functions/_quib-cli completion zsh)
tool_page(fish/vendor_completions.d/quib-cli.fish completion fish)
