# Turns the manual page into a C header, one string per line, so that
# `kdauth-inspect --help` prints the page's own words.
#   cmake -DIN=kdauth-inspect.1 -DOUT=kdauth-inspect-page.h -P embed_page.cmake
file(READ "${IN}" text)
string(REPLACE "\\" "\\\\" text "${text}")
string(REPLACE "\"" "\\\"" text "${text}")
string(REGEX REPLACE "\n$" "" text "${text}")
string(REPLACE "\n" "\",\n    \"" text "${text}")
file(WRITE "${OUT}.tmp" "/* generated from kdauth-inspect.1 by embed_page.cmake; do not edit */\n"
     "static const char *const page_lines[] = {\n    \"${text}\",\n    0};\n")
file(RENAME "${OUT}.tmp" "${OUT}")
