# The search engine list reader, the menu builder and the lookups on any bytes.
kavo_add_fuzz(fuzz_search_engine_list SOURCES SearchEngineListFuzz.cpp LIBS toolbar_search
    CORPUS SearchEngineListCorpus)
