# Compiles one help project with chmcmd: cmake -DCHMCMD= -DNAME= -DSOURCE= -DSTYLE= -DSTAGE=
# -DOUTPUT= -P BuildChm.cmake. The topics are staged in STAGE, the project file is made from
# NAME.hhp.in and the compiled NAME.chm is copied to OUTPUT.
#
# chmcmd (Free Pascal 3.2.2) records the target of each help context with the absolute path of
# the staged topic instead of its name inside the file, so a viewer that looks a context up
# finds no such page. The topics are therefore staged a second time under that absolute path
# (relative to the stage), which puts pages with exactly those names into the file.

file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE})
file(GLOB topics ${SOURCE}/*.html)
string(REGEX REPLACE "^/+" "" context_folder "${STAGE}")

file(COPY ${topics} ${STYLE} ${SOURCE}/${NAME}.hhc DESTINATION ${STAGE})
file(COPY ${topics} ${STYLE} DESTINATION ${STAGE}/${context_folder})

set(files "")
foreach(topic ${topics})
  get_filename_component(topic_name ${topic} NAME)
  string(APPEND files "${topic_name}\n")
endforeach()
foreach(topic ${topics})
  get_filename_component(topic_name ${topic} NAME)
  string(APPEND files "${context_folder}/${topic_name}\n")
endforeach()
set(HELP_FILES "${files}")
configure_file(${SOURCE}/${NAME}.hhp.in ${STAGE}/${NAME}.hhp @ONLY)

execute_process(
  COMMAND ${CHMCMD} ${NAME}.hhp
  WORKING_DIRECTORY ${STAGE}
  RESULT_VARIABLE result
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
if(NOT result EQUAL 0 OR NOT EXISTS ${STAGE}/${NAME}.chm OR "${out}${err}" MATCHES "corrupt|Error|exception")
  message(FATAL_ERROR "chmcmd failed on ${NAME}.hhp:\n${out}${err}")
endif()
file(COPY_FILE ${STAGE}/${NAME}.chm ${OUTPUT})
