"""The pymodbus side of the auto-scan benchmarks.

Usage: pymodbus_scan.py tcp HOST PORT TIMEOUT_S
       pymodbus_scan.py rtu DEVICE TIMEOUT_S
For every meter number 1 to 246: read input register 0 (the flow of an "F" meter); where it answered,
read holding register 20 (the identification). Over TCP every read connects, reads and closes; over a
serial line (9600 baud, 8N1) the port stays open. Prints
"seconds=<wall time> found=<numbers whose identification byte is 0x46>".
"""
import logging
import sys
import time

from pymodbus.client import ModbusSerialClient, ModbusTcpClient


def keep_timeout(client, timeout):
    # This pymodbus takes the time-out through int(): 0.2 s would become 0, a non-blocking socket whose
    # every connect fails at once (or a serial read that never waits). It is set again after construction.
    client.params.timeout = timeout
    return client


def tcp_reader(host, port, timeout):
    def read(unit, fn, address):
        client = keep_timeout(ModbusTcpClient(host, port=port, timeout=timeout, retries=0), timeout)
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
    return read


def rtu_reader(device, timeout):
    client = keep_timeout(ModbusSerialClient(port=device, baudrate=9600, timeout=timeout, retries=0), timeout)
    if not client.connect():
        raise SystemExit("cannot open " + device)

    def read(unit, fn, address):
        try:
            if fn == 4:
                reply = client.read_input_registers(address, 1, slave=unit)
            else:
                reply = client.read_holding_registers(address, 1, slave=unit)
            return None if reply.isError() else reply.registers[0]
        except Exception:
            return None
    return read


def main(argv):
    logging.disable(logging.ERROR)  # a silent number is expected, not an error worth a line
    if argv[0] == "tcp":
        read = tcp_reader(argv[1], int(argv[2]), float(argv[3]))
    else:
        read = rtu_reader(argv[1], float(argv[2]))
    found = []
    start = time.perf_counter()
    for n in range(1, 247):
        if read(n, 4, 0) is None:
            continue
        ident = read(n, 3, 20)
        if ident is not None and (ident >> 8) == 0x46:
            found.append(n)
    elapsed = time.perf_counter() - start
    print("seconds=%.3f found=%s" % (elapsed, ",".join(str(n) for n in found)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
