# The request-pattern test drives the client's private generic routine.
if(TARGET dbclient_request_pattern_test)
  target_include_directories(dbclient_request_pattern_test PRIVATE ${PROJECT_SOURCE_DIR}/dbclient/src)
endif()
if(TARGET dbclient_session_authenticator_test)
  target_include_directories(dbclient_session_authenticator_test PRIVATE ${PROJECT_SOURCE_DIR}/dbclient/src)
endif()
