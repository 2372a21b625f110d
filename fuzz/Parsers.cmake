# The INI reader, the .reg reader of the registry's hive files and the bus wire decoding.
kavo_add_fuzz(fuzz_profile SOURCES ProfileFuzz.cpp LIBS platform_profile CORPUS corpus/ini)
kavo_add_fuzz(fuzz_registry_file SOURCES RegistryFileFuzz.cpp LIBS platform_registry
    CORPUS corpus/reg)
kavo_add_fuzz(fuzz_combus_wire SOURCES ComBusWireFuzz.cpp LIBS platform_combus
    CORPUS corpus/wire)
# The ".url" reader of the favourites import and the HTML filters' file.
kavo_add_fuzz(fuzz_shortcut_file SOURCES ShortcutFileFuzz.cpp LIBS server_settings
    CORPUS corpus/url)
# (The toolbar's library is not built for fuzzing: its filter list is compiled in directly.)
kavo_add_fuzz(fuzz_html_filter
    SOURCES HtmlFilterFuzz.cpp ${PROJECT_SOURCE_DIR}/toolbar/pagetools/HtmlFilterList.cpp
    LIBS kavo_common platform_com platform_profile platform_regexp platform_text
    CORPUS corpus/htmlfilter)
