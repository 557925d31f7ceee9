-- fib(20) by plain recursion; prints the CPU seconds it took (start-up excluded).
local function fib(n)
  if n < 2 then return n end
  return fib(n - 1) + fib(n - 2)
end
local t0 = os.clock()
local r = fib(20)
local t1 = os.clock()
io.write(string.format("%.9f %d\n", t1 - t0, r))
