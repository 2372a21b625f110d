# Serves a folder over ftp on 127.0.0.1, anonymously and to the user "kavo" (password "secret");
# prints the port it listens on.
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

logging.basicConfig(level=logging.WARNING)
root = sys.argv[1]
authorizer = DummyAuthorizer()
authorizer.add_anonymous(root)
authorizer.add_user("kavo", "secret", root, perm="elr")
handler = FTPHandler
handler.authorizer = authorizer
server = FTPServer(("127.0.0.1", 0), handler)
print(server.address[1], flush=True)
server.serve_forever()
