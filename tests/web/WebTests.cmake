# The web page's tests: unit tests over loopback HTTP (web_tests), and a real browser (headless
# chromium through selenium) against kvweb-demo, a server with a fake backend: behaviour
# (web_browser) and accessibility (web_axe).
kv_test_folder(web kv_webctl)
if(NOT TARGET web_tests)
  return()
endif()

add_executable(kvweb-demo ${CMAKE_CURRENT_LIST_DIR}/demo/kvweb_demo.cpp)
target_include_directories(kvweb-demo PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(kvweb-demo PRIVATE kv_web)

# Debian's interpreter first: python3-selenium is installed for it.
find_program(KV_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(KV_PYTHON3 python3)
if(KV_PYTHON3)
  add_test(NAME web_browser
           COMMAND ${KV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/browser_test.py
                   --demo $<TARGET_FILE:kvweb-demo>)
  # 77: no chromium or chromedriver on this machine.
  # A browser is heavy for a 2-core machine: the browser tests run alone, not beside others.
  set_tests_properties(web_browser PROPERTIES LABELS "web;browser" SKIP_RETURN_CODE 77 TIMEOUT 180
                                              RUN_SERIAL TRUE)
endif()

# axe-core (tests/web/node_modules, installed by scripts/install-deps.sh) on every state of the
# page at a laptop and a phone size: no accessibility violation.
if(KV_PYTHON3)
  add_test(NAME web_axe
           COMMAND ${KV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/axe_test.py
                   --demo $<TARGET_FILE:kvweb-demo>)
  set_tests_properties(web_axe PROPERTIES LABELS "web;browser" SKIP_RETURN_CODE 77 TIMEOUT 300
                                          RUN_SERIAL TRUE)
endif()

# The same page served by the real kvserverd, with kvclient sessions as its workstations.
if(KV_PYTHON3 AND TARGET kvserverd AND TARGET kvserverctl AND TARGET kvclient)
  add_test(NAME web_browser_real
           COMMAND ${KV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/browser_real_test.py
                   --server $<TARGET_FILE:kvserverd> --ctl $<TARGET_FILE:kvserverctl>
                   --client $<TARGET_FILE:kvclient>)
  set_tests_properties(web_browser_real PROPERTIES LABELS "web;browser" SKIP_RETURN_CODE 77
                                                   TIMEOUT 120 RUN_SERIAL TRUE)
endif()
