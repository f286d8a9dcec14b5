# The web page's tests: unit tests over loopback HTTP (web_tests), and a real browser (headless
# chromium through selenium) against kvweb-demo, a server with a fake backend.
kv_test_folder(web kv_webctl)
if(NOT TARGET web_tests)
  return()
endif()

add_executable(kvweb-demo ${CMAKE_CURRENT_LIST_DIR}/demo/kvweb_demo.cpp)
target_include_directories(kvweb-demo PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(kvweb-demo PRIVATE kv_web)

find_package(Python3 COMPONENTS Interpreter)
if(Python3_FOUND)
  add_test(NAME web_browser
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/browser_test.py
                   --demo $<TARGET_FILE:kvweb-demo>)
  # 77: no chromium or chromedriver on this machine.
  set_tests_properties(web_browser PROPERTIES LABELS "web;browser" SKIP_RETURN_CODE 77 TIMEOUT 180)
endif()
