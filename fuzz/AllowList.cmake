# The allow list's file reader, matcher and Add on any bytes.
kavo_add_fuzz(fuzz_allow_list SOURCES AllowListFuzz.cpp LIBS server_engine CORPUS corpus/allowlist)
