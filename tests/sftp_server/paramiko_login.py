# Logs in to the SSH server at 127.0.0.1:PORT with a password and prints "accepted" or
# "refused". The user name and password are given in hexadecimal (UTF-8 bytes), so that they
# can hold what a command line cannot: a NUL byte. Paramiko sends them as they are.
import sys

import paramiko

port, user_hex, password_hex = sys.argv[1:4]
transport = paramiko.Transport(("127.0.0.1", int(port)))
try:
    transport.start_client(timeout=30)
    try:
        transport.auth_password(bytes.fromhex(user_hex).decode(), bytes.fromhex(password_hex).decode(), fallback=False)
    except paramiko.AuthenticationException:
        print("refused")
    else:
        paramiko.SFTPClient.from_transport(transport).listdir("/")
        print("accepted")
finally:
    transport.close()
