# Read by CTest after the discovered tests: those of the web portal bind one fixed loopback port.
foreach(test IN LISTS test_net_TESTS)
  if(test MATCHES "^GcPortal")
    set_tests_properties(${test} PROPERTIES RESOURCE_LOCK peer_portal_port)
  endif()
endforeach()
