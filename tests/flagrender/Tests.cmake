# The build's flag renderer: Qt's SVG reader warns about nothing in the
# flags it renders, and a flag it cannot draw whole fails the build.
add_test(NAME flagrender.DrawsFlagsWhole
  COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/RenderTests.sh" $<TARGET_FILE:ostrel_flagrender>
    "${OSTREL_FLAG_ICONS_DIR}/flags/4x3" "${CMAKE_CURRENT_LIST_DIR}/fixtures")
