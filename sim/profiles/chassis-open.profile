# The case was opened: bit 4 of interrupt status 2 (0x42) is latched until
# software writes bit 7 of register 0x46.
chassis = open
status.1 = 0x12
