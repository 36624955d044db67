# The built-in board written out: a healthy dual-processor PIIX4 board with a
# W83782D. (The built-in one also jitters; a file profile only when it says so.)
bridge = piix4
bridge.device = 7
bridge.revision = 0x10
smbus.base = 0x5000
pm.base = 0x400        # general-purpose output register at 0x434
gpo = 0
chip = w83782d

cpu0.vcore = 2.0
cpu1.vcore = 2.0
vinr0 = 1.5
p3_3 = 3.3
p5 = 5.0
p12 = 12.0
n12 = -12.0
n5 = -5.0
5vsb = 5.0
vbat = 3.0

temp.sys = 35
temp.cpu = 42.5
temp.thr = 38

fan.cpu = 4500
fan.cha = 4000
fan.pwr = 3375
div.cpu = 2
div.cha = 2
div.pwr = 2

status.1 = 0
status.2 = 0
chassis = closed
fault.read = off
fault.write = off
jitter = off
