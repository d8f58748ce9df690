"""The pymodbus side of the auto-scan benchmark.

Usage: pymodbus_scan.py HOST PORT TIMEOUT_S
For every meter number 1 to 246: connect, read input register 0 (the flow of an "F" meter), close; where
it answered, connect, read holding register 20 (the identification), close. Prints
"seconds=<wall time> found=<numbers whose identification byte is 0x46>".
"""
import sys
import logging
import time

from pymodbus.client import ModbusTcpClient


def read(host, port, timeout, unit, fn, address):
    client = ModbusTcpClient(host, port=port, timeout=timeout, retries=0)
    # This pymodbus takes the time-out through int(): 0.2 s would become 0, a non-blocking socket whose
    # every connect fails at once. The fractional time-out is set after construction.
    client.params.timeout = timeout
    try:
        client.connect()
        if fn == 4:
            reply = client.read_input_registers(address, 1, slave=unit)
        else:
            reply = client.read_holding_registers(address, 1, slave=unit)
        return None if reply.isError() else reply.registers[0]
    except Exception:
        return None
    finally:
        client.close()


def main(argv):
    logging.disable(logging.ERROR)  # a silent number is expected, not an error worth a line
    host, port, timeout = argv[0], int(argv[1]), float(argv[2])
    found = []
    start = time.perf_counter()
    for n in range(1, 247):
        if read(host, port, timeout, n, 4, 0) is None:
            continue
        ident = read(host, port, timeout, n, 3, 20)
        if ident is not None and (ident >> 8) == 0x46:
            found.append(n)
    elapsed = time.perf_counter() - start
    print("seconds=%.3f found=%s" % (elapsed, ",".join(str(n) for n in found)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
