target_link_libraries(server_engine PUBLIC OpenSSL::Crypto)
