/*
 * Defines the shared link, request and polling state; the TCP time-outs start at 2000 and 1000 ms.
 */
#include "comms/CommsGlobals.h"

int Port = 0;
QString PortLabel;
QString IPAddress;
QString COMTCP;

int ConnectTO = 2000;
int RTOLI = 1000;
bool LinkHeldByTool = false;

TDevice_Value Device_Value[1];

int MessageNo = 0;
int MessageNoReturned = 0;

int LoggingRound = 0;
QString OtherMetersFile = QStringLiteral("OtherMeters.txt");
