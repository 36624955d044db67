# A bridge but no monitoring chip at 0x295/0x296: both ports read 0xFF.
chip = absent
