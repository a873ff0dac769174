// The channel "launch_at_startup", through which the interface switches starting at login on and off.
#pragma once

class MethodChannel;
class QObject;

// Methods:
//   "launchAtStartupIsEnabled": replies whether Norvane starts at login (a bool); arguments ignored.
//   "launchAtStartupSetEnabled": arguments a map whose "setEnabledValue" is a bool; sets starting at
//     login to it. Any other arguments change nothing. Replies nil either way, and nil on a failure too
//     (the failure is logged), since the interface has nothing to do about it.
//   any other name: not implemented.
MethodChannel *createLaunchAtStartupChannel(QObject *parent);
