"""A pymodbus client for the simulator's tests.

Usage: pymodbus_client.py tcp HOST PORT OP... | rtu DEVICE OP...
OP is r3:UNIT:ADDRESS:COUNT, r4:UNIT:ADDRESS:COUNT (read holding / input registers) or
w6:UNIT:ADDRESS:VALUE (write one register). Prints one line per operation:
"<op> <registers separated by commas>" for reads, "<op> ok <address> <value>" for writes, or
"<op> error <text>".
"""
import sys

from pymodbus.client import ModbusSerialClient, ModbusTcpClient


def main(argv):
    if argv[0] == "tcp":
        client = ModbusTcpClient(argv[1], port=int(argv[2]), timeout=1, retries=0)
        ops = argv[3:]
    else:
        client = ModbusSerialClient(port=argv[1], baudrate=9600, timeout=1, retries=0)
        ops = argv[2:]
    if not client.connect():
        print("cannot connect")
        return 1
    for op in ops:
        kind, unit, address, arg = op.split(":")
        unit, address, arg = int(unit), int(address), int(arg)
        if kind == "r3":
            reply = client.read_holding_registers(address, arg, slave=unit)
        elif kind == "r4":
            reply = client.read_input_registers(address, arg, slave=unit)
        else:
            reply = client.write_register(address, arg, slave=unit)
        if reply.isError():
            print(op, "error", reply)
        elif kind == "w6":
            print(op, "ok", reply.address, reply.value)
        else:
            print(op, ",".join(str(r) for r in reply.registers))
    client.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
