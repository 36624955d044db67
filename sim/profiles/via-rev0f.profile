# A VT82C596 of revision 0x0F at device 4: SMBus base in function 3 register
# 0x80; the power-management base still answers at device 7, function 3.
bridge = via596
bridge.device = 4
bridge.revision = 0x0F
smbus.base = 0xE800
pm.base = 0x4000       # general-purpose output register at 0x4034
