# The driver test runs jmespath-eval as a child process: build it first.
if(TARGET platform_jmespath_driver_test AND TARGET jmespath-eval)
  add_dependencies(platform_jmespath_driver_test jmespath-eval)
endif()

# The proxy choice is the transport's own, tested without a transfer.
if(TARGET platform_http_proxy_choice_test)
  target_include_directories(platform_http_proxy_choice_test PRIVATE ${PROJECT_SOURCE_DIR}/platform/src)
endif()

# So is what a failed transfer says, from what it saw.
if(TARGET platform_http_transfer_failure_test)
  target_include_directories(platform_http_transfer_failure_test PRIVATE ${PROJECT_SOURCE_DIR}/platform/src)
endif()
