# The engine tests talk to real servers on 127.0.0.1, some of them behind TLS.
list(APPEND extra_test_libs kavo_test_http kavo_test_tls Qt6::Test)
