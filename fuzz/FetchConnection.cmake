# The fetch connection's HTTP response parser, fed by a server on 127.0.0.1.
kavo_add_fuzz(fuzz_fetch_connection SOURCES FetchConnectionFuzz.cpp
    LIBS server_engine Qt6::Network CORPUS corpus/fetch)
