# Records fuzz target (included from CMakeLists.txt for clang builds). Run from a clang build folder:
#   mkdir -p fuzz-records && ./tests/fuzz/fuzz_records -max_total_time=60 -max_len=65536 \
#       fuzz-records <source>/tests/fuzz/corpus_records
set(model ${PROJECT_SOURCE_DIR}/src/model)
add_executable(fuzz_records
    FuzzRecords.cpp
    ${model}/ParsedJson.cpp ${model}/FieldTable.cpp ${model}/JsonMapper.cpp ${model}/RecordBuild.cpp
    ${model}/TClassPadrao.cpp ${model}/TResponseConsoleMessage.cpp ${model}/ChatRecords.cpp
)
find_path(FUZZ_RAPIDJSON_INCLUDE_DIR rapidjson/document.h REQUIRED)
target_include_directories(fuzz_records PRIVATE ${model} ${FUZZ_RAPIDJSON_INCLUDE_DIR})
# RapidJSON 1.1's internal stack adds offsets to its null pointer before the first allocation
# (harmless, but pointer-overflow reports it on every parse); every other check stays on.
target_compile_options(fuzz_records PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize=pointer-overflow
                                            -fno-sanitize-recover=undefined -Wno-ambiguous-reversed-operator
                                            -UNDEBUG) # RapidJSON's own assertions count as findings too
target_link_options(fuzz_records PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize=pointer-overflow)
target_link_libraries(fuzz_records PRIVATE dovrelay_core)
set_target_properties(fuzz_records PROPERTIES AUTOMOC OFF)
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/corpus_records)
add_test(NAME fuzz_records_smoke
         COMMAND fuzz_records -runs=20000 -max_len=65536 -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/
                 ${CMAKE_CURRENT_BINARY_DIR}/corpus_records ${CMAKE_CURRENT_SOURCE_DIR}/corpus_records)
