# Serves a folder over https on 127.0.0.1 with a given certificate; prints the port it listens on.
import http.server
import os
import ssl
import sys

root, cert, key = sys.argv[1:4]
os.chdir(root)
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), http.server.SimpleHTTPRequestHandler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
