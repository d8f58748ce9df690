#!/usr/bin/python3
"""A pymodbus server for the communication tests: Modbus TCP on 127.0.0.1 or Modbus RTU on a serial
device (one end of a socat pty pair).

  modbus_server.py --tcp [--port N] [--unit U] [--ir ADDR=V,V,...] [--hr ADDR=V,V,...]
  modbus_server.py --rtu DEVICE [--baud 9600] [--parity N|E|O] [--stopbits 1|2] [--unit U] ...

Register values are 16-bit words at zero-based addresses. Prints "READY <port>" (TCP) or "READY" (RTU)
once serving, and exits when its standard input closes, so a test that dies takes it along.
"""
import argparse
import asyncio
import logging
import os
import sys
import threading

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server.async_io import ModbusSerialServer, ModbusTcpServer
from pymodbus.transaction import ModbusRtuFramer, ModbusSocketFramer


def parse_block(items):
    words = {}
    for item in items or []:
        addr, values = item.split("=", 1)
        for i, v in enumerate(values.split(",")):
            words[int(addr) + i] = int(v, 0) & 0xFFFF
    size = max(list(words) + [0]) + 2
    block = [0] * size
    for a, v in words.items():
        block[a] = v
    return ModbusSequentialDataBlock(0, block)


def watch_stdin():
    try:
        while sys.stdin.buffer.read(1):
            pass
    finally:
        os._exit(0)


async def main():
    p = argparse.ArgumentParser()
    p.add_argument("--tcp", action="store_true")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--rtu")
    p.add_argument("--baud", type=int, default=9600)
    p.add_argument("--parity", default="N")
    p.add_argument("--stopbits", type=int, default=2)
    p.add_argument("--unit", type=int, default=1)
    p.add_argument("--ir", action="append")
    p.add_argument("--hr", action="append")
    a = p.parse_args()
    logging.basicConfig(level=logging.ERROR)
    slave = ModbusSlaveContext(ir=parse_block(a.ir), hr=parse_block(a.hr), zero_mode=True)
    context = ModbusServerContext(slaves={a.unit: slave}, single=False)
    threading.Thread(target=watch_stdin, daemon=True).start()
    if a.tcp:
        server = ModbusTcpServer(context, framer=ModbusSocketFramer, address=("127.0.0.1", a.port),
                                 allow_reuse_address=True)
        task = asyncio.ensure_future(server.serve_forever())
        await server.serving
        port = server.server.sockets[0].getsockname()[1]
        print(f"READY {port}", flush=True)
        await task
    else:
        server = ModbusSerialServer(context, framer=ModbusRtuFramer, port=a.rtu, baudrate=a.baud,
                                    parity=a.parity, stopbits=a.stopbits, bytesize=8, timeout=0.05)
        await server.start()
        print("READY", flush=True)
        await server.serve_forever()


asyncio.run(main())
