# The token request test drives the authenticators' private sending routine.
if(TARGET core_token_request_test)
  target_include_directories(core_token_request_test PRIVATE ${PROJECT_SOURCE_DIR}/core/src)
endif()
