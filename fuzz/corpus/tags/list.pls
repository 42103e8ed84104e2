[playlist]
File2=b.mp3
file1=a.mp3
Title1=A
Length1=3
File10=/abs/j.mp3
NumberOfEntries=3
Version=2
