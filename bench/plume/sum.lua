-- Sums 1..1,000,000 in a loop; prints the CPU seconds the loop took (start-up excluded).
local t0 = os.clock()
local s = 0
for i = 1, 1000000 do
  s = s + i
end
local t1 = os.clock()
io.write(string.format("%.9f %d\n", t1 - t0, s))
