# Writes OUTPUT, a C++ source holding the bytes of the network file INPUT as the built-in
# network (nnue_builtin_bytes, nnue_builtin_size). Run by the build whenever the file changes.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUTPUT}
  "// Generated from ${INPUT} at build time: the network built into the binary.\n"
  "#include <cstddef>\n"
  "extern const unsigned char nnue_builtin_bytes[];\n"
  "extern const size_t nnue_builtin_size;\n"
  "alignas(64) const unsigned char nnue_builtin_bytes[] = {\n${bytes}};\n"
  "const size_t nnue_builtin_size = ${size};\n")
