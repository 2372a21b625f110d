# The engine tests talk to real servers on 127.0.0.1.
list(APPEND extra_test_libs kavo_test_http Qt6::Test)
