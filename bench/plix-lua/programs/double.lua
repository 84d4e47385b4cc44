-- Double-precision loop: the sum of 1/k^2 for k up to two million.
local s = 0.0
local k = 1.0
for i = 0, 1999999 do
    s = s + (1.0 / (k * k))
    k = k + 1.0
end
print(math.tointeger(math.floor(s * 1000000000.0)))
