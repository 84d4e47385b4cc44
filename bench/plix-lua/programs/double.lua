-- Double-precision loop: the sum of 1/k^2 for k up to ten million.
local s = 0.0
local k = 1.0
for i = 0, 9999999 do
    s = s + 1.0 / (k * k)
    k = k + 1.0
end
print(string.format("%d", math.floor(s * 1000000000.0)))
