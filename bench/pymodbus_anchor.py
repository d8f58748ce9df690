"""The pymodbus side of the communication benchmarks.

Usage: pymodbus_anchor.py tcp HOST PORT UNIT ADDRESS COUNT N
       pymodbus_anchor.py rtu DEVICE UNIT ADDRESS COUNT N
Reads input registers N times (after a few unmeasured reads) and prints
"per_read_us=<microseconds> errors=<failed reads> value=<registers of the last read>".
TCP: connect, read, close for every read. RTU: one open port, one read after the other.
"""
import sys
import time

from pymodbus.client import ModbusSerialClient, ModbusTcpClient


def tcp_read(host, port, unit, address, count):
    client = ModbusTcpClient(host, port=port, timeout=2, retries=0)
    client.connect()
    reply = client.read_input_registers(address, count, slave=unit)
    client.close()
    return reply


def main(argv):
    kind = argv[0]
    if kind == "tcp":
        host, port = argv[1], int(argv[2])
        unit, address, count, n = (int(a) for a in argv[3:7])
        read = lambda: tcp_read(host, port, unit, address, count)
    else:
        client = ModbusSerialClient(port=argv[1], baudrate=9600, timeout=2, retries=0)
        client.connect()
        unit, address, count, n = (int(a) for a in argv[2:6])
        read = lambda: client.read_input_registers(address, count, slave=unit)
    for _ in range(10):
        read()
    errors = 0
    last = None
    start = time.perf_counter()
    for _ in range(n):
        reply = read()
        if reply.isError():
            errors += 1
        else:
            last = reply.registers
    elapsed = time.perf_counter() - start
    print("per_read_us=%.1f errors=%d value=%s" % (elapsed / n * 1e6, errors, last))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
