-- A branchy while loop: a generator's value picks one of five paths, four million times.
local x, a, b, c, n = 1, 0, 0, 0, 0
while n < 4000000 do
    x = (x * 1103 + 12345) % 65536
    if x < 13000 then
        a = a + 1
    elseif x < 26000 then
        b = b + 2
    elseif x < 39000 then
        if a > b then c = c + 1 else c = c - 1 end
    elseif x ~= 50000 then
        a = a - 1
    else
        b = 0
    end
    n = n + 1
end
-- C's remainder: the sign of the dividend.
local function rem(v, m)
    local r = math.abs(v) % m
    if v < 0 then return -r end
    return r
end
print(string.format("%d", rem(a, 1000) * 1000000 + rem(b, 1000) * 1000 + rem(c, 1000)))
