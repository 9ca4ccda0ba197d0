# cmake -DOUTPUT=<file.inc> -DICONS=<png;png;...> -DSIZES=<16;22;...> -P window_icons.cmake
# Writes the window icon's PNG images, one per size, as C++ arrays and a table
# of them (config/window_icon.cpp includes it).

list(LENGTH ICONS count)
set(text "// Made by cmake/window_icons.cmake from the rendered icons; do not edit.\n")
set(table "")
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
  list(GET ICONS ${index} icon)
  list(GET SIZES ${index} size)
  file(READ ${icon} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND text "constexpr unsigned char kIcon${size}[] = {\n${bytes}\n};\n")
  string(APPEND table "    {${size}, kIcon${size}},\n")
endforeach()
string(APPEND text "constexpr WindowIconImage kWindowIcons[] = {\n${table}};\n")
file(WRITE ${OUTPUT}.new "${text}")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
