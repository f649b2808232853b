# The driver test runs jmespath-eval as a child process: build it first.
if(TARGET platform_jmespath_driver_test AND TARGET jmespath-eval)
  add_dependencies(platform_jmespath_driver_test jmespath-eval)
endif()
