-- Calls with four arguments: a small function called three million times.
local function mix(a, b, c, d)
    return (a * 3 + b - c + d * 2) % 1000
end

local s = 0
for i = 0, 2999999 do
    s = mix(s, i, i % 13, 7)
end
print(string.format("%d", s))
