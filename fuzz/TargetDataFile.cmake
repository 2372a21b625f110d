# The data-file reader on any bytes, and the writer on whatever the reader accepts.
kavo_add_fuzz(fuzz_target_data_file SOURCES TargetDataFileFuzz.cpp LIBS server_engine
    CORPUS corpus/datafile)
