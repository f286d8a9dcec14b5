# Writes a C++ source that holds the page's files as byte arrays, so that the program serves
# them from memory: cmake -DOUTPUT=out.cpp -DINPUTS="a.html;b.js" -P EmbedAssets.cmake
# Each file is named by its file name; the table's type is declared in WebAssets.h.
set(body "// Generated from src/web/assets by EmbedAssets.cmake; do not edit.\n")
string(APPEND body "#include \"web/WebAssets.h\"\n\nnamespace kv {\nnamespace {\n\n")
set(table "")
set(count 0)
foreach(input IN LISTS INPUTS)
  get_filename_component(name "${input}" NAME)
  file(READ "${input}" hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  # 0x.. for each byte.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND body "const unsigned char kFile${count}[] = {\n${bytes}0};\n\n")
  string(APPEND table "    {\"${name}\", std::string_view(reinterpret_cast<const char*>(kFile${count}), ${size})},\n")
  math(EXPR count "${count} + 1")
endforeach()
string(APPEND body "}  // namespace\n\nconst EmbeddedFile kEmbeddedFiles[] = {\n${table}};\n")
string(APPEND body "const std::size_t kEmbeddedFileCount = ${count};\n\n}  // namespace kv\n")
# Rewritten only when it changes, so that an unchanged page compiles nothing.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
  if(previous STREQUAL body)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${body}")
